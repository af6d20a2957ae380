# Every library the engine links, gathered into one interface target so that a new dependency
# is one line here (and one package in scripts/setup.sh).
add_library(vornik_deps INTERFACE)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(vornik_deps INTERFACE PkgConfig::SDL2)

# Anchors the benchmarks compare against (not linked into the engine).
add_library(vornik_bench_deps INTERFACE)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(vornik_bench_deps INTERFACE PkgConfig::PIXMAN)
# The sound benchmark encodes its Ogg files with libvorbisenc and compares the resampler with
# libsamplerate and libsoxr (and SDL's audio stream, from the engine's own SDL).
pkg_check_modules(BENCH_SOUND REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg samplerate soxr)
target_link_libraries(vornik_bench_deps INTERFACE PkgConfig::BENCH_SOUND)
# Lua's compiler is the anchor of the script compiler's benchmark.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
target_link_libraries(vornik_bench_deps INTERFACE PkgConfig::LUA)

pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(vornik_deps INTERFACE PkgConfig::ZLIB)

# The block compressor (save data, .kcg images) and the PNG decoder behind the companion slots.
pkg_check_modules(SNAPPY REQUIRED IMPORTED_TARGET snappy)
target_link_libraries(vornik_deps INTERFACE PkgConfig::SNAPPY)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(vornik_deps INTERFACE PkgConfig::LIBPNG)

# Image decoders: JPEG (libjpeg-turbo, from memory) and WebP behind the companion slot.
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(vornik_deps INTERFACE PkgConfig::LIBJPEG)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp)
target_link_libraries(vornik_deps INTERFACE PkgConfig::LIBWEBP)

# Sound: Ogg Vorbis through vorbisfile, non-PCM WAVE codings through libsndfile.
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(vornik_deps INTERFACE PkgConfig::VORBISFILE)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(vornik_deps INTERFACE PkgConfig::SNDFILE)
