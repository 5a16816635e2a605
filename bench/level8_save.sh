# shellcheck shell=bash
# Sourced by the benchmarks that continue a saved game with L at the menu.
# level8_save FILE writes the 35-byte save, little-endian: gun power 40,
# 25 shots, no super bombs, 1 hydro, no seeds or clones, no money or
# ounces, level 8, a shield of 2, plants in all five plots, market 0,
# score 0. The shield takes the warheads' hits, so the battle keeps
# bursting on it and lasts past the spans measured.
level8_save() {
  printf '\x28\x00\x19\x00\x00\x00\x01\x00\x00\x00\x00\x00''\x00\x00\x00\x00\x00\x00\x00\x00''\x08\x02''\x01\x01\x01\x01\x01''\x00\x00\x00\x00''\x00\x00\x00\x00' \
    >"$1"
}
