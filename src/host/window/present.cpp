// The picture into the window: only what changed, scaled, through a
// window surface or a renderer.
#include "host/window/window_impl.h"

namespace host {

// The generation tells of a new picture from the machine; dirty asks for a repaint even when the
// picture is the same, as after a resize.
bool WindowHost::Impl::present_pending() const { return dirty || m.screen_generation() != shown_gen; }

void WindowHost::Impl::present() {
    if (!present_pending()) return;
    std::int64_t now = wall_ns();
    // Returning here leaves dirty and shown_gen alone, so the present stays pending and wait_ms()
    // shortens its wait to the end of the frame.
    if (now - last_present < frame_ns) return;  // the caller comes back soon enough
    last_present = now;
    if (use_surface) {
        // A failed paint leaves dirty set, which makes the next attempt a full one, no sooner than
        // frame_ns later.
        dirty = !present_surface();
        return;
    }
    if (m.screen_generation() != shown_gen) {
        shown_gen = m.screen_generation();
        upload(m.screen());
    }
    draw();
    dirty = false;
}

// False when there was no surface to paint (minimised, say): try again.
bool WindowHost::Impl::present_surface() {
    // Asked for at each present, because SDL replaces the surface when the window changes size. It
    // belongs to the window and is not freed here.
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s || s->w <= 0 || s->h <= 0) return false;
    const pc::Machine::Screen scr = m.screen();
    // Read before shown_gen moves on: touched_rows() below needs the generation of the picture
    // still held in shown.
    const std::uint64_t since = shown_gen;
    shown_gen = m.screen_generation();
    const std::size_t size = static_cast<std::size_t>(scr.width) * scr.height;
    // Changes alone will do only if the surface still holds the last paint, in the same size and
    // format, and shown holds a picture of the same size. Anything else repaints the whole.
    const bool full = dirty || s != surface || s->w != surface_w || s->h != surface_h ||
                      s->format->format != surface_format || scr.width != scaler.src_w() ||
                      scr.height != scaler.src_h() || shown.size() != size;
    if (full) {
        surface = s;
        surface_w = s->w;
        surface_h = s->h;
        surface_format = s->format->format;
        // The sixteen colours as pixel values of this surface's format, so they are worked out
        // anew at each full repaint.
        for (int i = 0; i < 16; ++i)
            surface_lut[i] = SDL_MapRGB(s->format, vga_palette[i][0], vga_palette[i][1], vga_palette[i][2]);
        // An indexed surface has no colour between two of its own.
        const SDL_PixelFormat& f = *s->format;
        if (opts.filter_sharp && !SDL_ISPIXELFORMAT_INDEXED(f.format) && f.BytesPerPixel >= 2) {
            present::Sharp sharp{{f.Rmask, f.Gmask, f.Bmask, f.Amask, f.Rshift, f.Gshift, f.Bshift, f.Rloss, f.Gloss,
                                  f.Bloss},
                                 {}};
            std::memcpy(sharp.rgb, vga_palette, sizeof sharp.rgb);
            scaler.setup(s->w, s->h, scr.width, scr.height, &sharp);
        } else {
            scaler.setup(s->w, s->h, scr.width, scr.height);
        }
        // One rectangle over the whole picture, in the picture's own pixels, lets the loop below
        // serve both cases.
        changed.assign(1, {0, 0, scr.width, scr.height});
        shown.assign(scr.pixels, scr.pixels + size);
    } else {
        present::touched_rows(m, since, scr.height, look);
        // shown must still be the previous picture here; the copy below brings it up to date only
        // after the comparison.
        present::changes(shown.data(), scr.pixels, scr.width, scr.height, changed, look.data());
        // The generation can move on without a pixel that differs; then nothing is painted or
        // sent.
        if (changed.empty()) return true;
        // Only what changed: a whole frame's copy would cost more than the rest of a present.
        for (const present::Rect& r : changed)
            for (int y = r.y; y < r.y + r.h; ++y) {
                // One byte a pixel, row after row: at width 640, a rectangle at x 8 has its row 2
                // begin at 2 * 640 + 8 = 1288.
                const std::size_t at = static_cast<std::size_t>(y) * scr.width + r.x;
                std::memcpy(shown.data() + at, scr.pixels + at, static_cast<std::size_t>(r.w));
            }
    }

    // By now shown already holds the new picture, so a later comparison would miss these changes.
    // Returning false sets dirty, and the full repaint brings them in.
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
    // Black first, so that no old pixels stay where the scaled picture does not reach.
    if (full) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    sent.clear();
    for (const present::Rect& r : changed) {
        scaler.paint(shown.data(), r, s->pixels, s->pitch, s->format->BytesPerPixel, surface_lut);
        // From picture pixels to the window's: SDL is sent the area the rectangle covers there,
        // and an empty one is left out.
        const present::Rect c = scaler.cover(r);
        if (c.w > 0 && c.h > 0) sent.push_back({c.x, c.y, c.w, c.h});
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (full) return SDL_UpdateWindowSurface(window) == 0;
    if (!sent.empty()) SDL_UpdateWindowSurfaceRects(window, sent.data(), static_cast<int>(sent.size()));
    return true;
}

void WindowHost::Impl::upload(const pc::Machine::Screen& s) {
    // The texture has the picture's own size, so a change of video mode needs a new one. If that
    // cannot be made, tex_w stays 0 and draw() shows black alone.
    if (!texture || tex_w != s.width || tex_h != s.height) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    s.width, s.height);
        tex_w = tex_h = 0;
        if (!texture) return;
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        tex_w = s.width;
        tex_h = s.height;
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < s.height; ++y) {
        const std::uint8_t* src = s.pixels + static_cast<std::size_t>(y) * s.width;
        // The pitch is in bytes and may exceed width * 4, so the row is found on a byte pointer
        // before the cast.
        auto* dst = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
        // The mask keeps the index within the sixteen colours: a pixel of 17 takes entry 1.
        for (int x = 0; x < s.width; ++x) dst[x] = lut[src[x] & 15];
    }
    SDL_UnlockTexture(texture);
}

void WindowHost::Impl::draw() {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    // Every mode fills a 4:3 frame: 640 x 350, 200 and 400 stretch to 480.
    SDL_Texture* from = texture;
    present::Rect r{0, 0, 0, 0};
    if (texture && tex_w > 0) {
        // This rectangle stands unless enlarged() gives a texture; only then does the one from
        // fill() replace it.
        r = present::fit(out_w, out_h, tex_w);
        if (opts.filter_sharp) {
            const present::Rect f = present::fill(out_w, out_h, tex_w);
            if (SDL_Texture* e = enlarged(f)) {
                from = e;
                r = f;
            }
        }
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    // After a present the back buffer's contents cannot be relied on, so each draw clears and
    // copies everything.
    SDL_RenderClear(renderer);
    if (from && r.w > 0) {
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_RenderCopy(renderer, from, nullptr, &dst);
    }
    SDL_RenderPresent(renderer);
}

// The sharp filter through a renderer: the picture made larger by whole
// pixels in a texture of its own, which the copy to the window takes down
// to size bilinearly. Null where the renderer cannot: whole pixels then.
SDL_Texture* WindowHost::Impl::enlarged(const present::Rect& r) {
    if (!SDL_RenderTargetSupported(renderer)) return nullptr;
    // Whole factors for each direction: a picture 320 wide with a factor of 3 needs a texture 960
    // wide.
    const int w = tex_w * present::sharp_factor(r.w, tex_w), h = tex_h * present::sharp_factor(r.h, tex_h);
    if (!big || big_w != w || big_h != h) {
        if (big) SDL_DestroyTexture(big);
        big = nullptr;
        big_w = big_h = 0;
        // Only the size last refused is remembered, so another window size gets its own try.
        if (w == failed_w && h == failed_h) return nullptr;  // asked once is enough
        big = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!big) {
            failed_w = w;
            failed_h = h;
            return nullptr;
        }
        // Linear applies when big is copied to the window. The copy into big goes by the nearest
        // mode of texture, which keeps the pixels' edges hard.
        SDL_SetTextureScaleMode(big, SDL_ScaleModeLinear);
        big_w = w;
        big_h = h;
    }
    if (SDL_SetRenderTarget(renderer, big) != 0) return nullptr;
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    // Back to the window before returning, or the clear and the copy in draw() would land in big.
    SDL_SetRenderTarget(renderer, nullptr);
    return big;
}

}  // namespace host
