# Debian packages the build, the tests and the player need. Sourced by the scripts.
VN_PACKAGES=(
  cmake ninja-build g++ clang pkg-config python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg-dev libogg-dev libvorbis-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic
  libpixman-1-dev liblua5.4-dev libturbojpeg0-dev
  libsdl2-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  xvfb xauth libx11-dev xdotool
  espeak-ng
)
# What ./scripts/fuzz needs besides: libFuzzer and the sanitizer runtimes, and the symbolizer.
VN_FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm)

# Installs whatever of the packages named (VN_PACKAGES when none are) is absent; does nothing
# when all are there.
vn_install_deps() {
  local missing=()
  local pkg
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=("${VN_PACKAGES[@]}")
  for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
