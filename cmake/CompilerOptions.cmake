# Warnings and sanitizers for every target of the project. No -ffast-math and no
# -march=native: floating-point results must be reproducible across machines.
add_compile_options(-Wall -Wextra)

if(KALVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(KALVO_THREAD_SANITIZER)
  # Not with KALVO_SANITIZE: ThreadSanitizer cannot be combined with
  # AddressSanitizer.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(KALVO_BUILD_FUZZERS)
  # Coverage instrumentation for every library the fuzz targets link.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
