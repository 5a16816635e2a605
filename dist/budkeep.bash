# bash completion for budkeep

_budkeep()
{
    local cur prev
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    # --video=ega arrives split at the '=' (COMP_WORDBREAKS).
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = && COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi

    case $prev in
        --video)
            mapfile -t COMPREPLY < <(compgen -W 'vga vga350 vga200 ega ega64 none' -- "$cur")
            return
            ;;
        --keys)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
            return
            ;;
        --screenshot)
            # Folders too, to walk into one; the file itself is new.
            mapfile -t COMPREPLY < <(compgen -f -X '!*.[Pp][Nn][Gg]' -- "$cur"; compgen -d -- "$cur")
            compopt -o filenames 2>/dev/null
            return
            ;;
        --wav)
            mapfile -t COMPREPLY < <(compgen -f -X '!*.[Ww][Aa][Vv]' -- "$cur"; compgen -d -- "$cur")
            compopt -o filenames 2>/dev/null
            return
            ;;
        --tone-log | --record | --config)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            compopt -o filenames 2>/dev/null
            return
            ;;
        --data-dir | --shots)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            compopt -o filenames 2>/dev/null
            return
            ;;
        --keys-preset)
            mapfile -t COMPREPLY < <(compgen -W 'laptop' -- "$cur")
            return
            ;;
        --filter)
            mapfile -t COMPREPLY < <(compgen -W 'whole sharp' -- "$cur")
            return
            ;;
        --seed | --time | --speed | --max-time | --scale | --heap | --volume)
            # A number or a time of day: nothing to offer.
            return
            ;;
    esac

    if [[ $cur == -* || -z $cur ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--headless --keys --record --resume --max-time --screenshot
            --tone-log --wav --shots --seed --time --no-mouse --video --speed --scale
            --fullscreen --mute --volume --keys-preset --filter --data-dir --heap --config --print-config --help
            --version' -- "$cur")
    fi
} &&
    complete -F _budkeep budkeep
