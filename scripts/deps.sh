# Shared by scripts/run and scripts/test: installs the Debian packages a step needs, or, when
# not root, names the exact command that would and stops.

# Packages that building the program needs.
MIRTH_BUILD_PACKAGES="cmake ninja-build g++ pkg-config libtomlplusplus-dev nlohmann-json3-dev
  libfyaml-dev libutf8proc-dev ncurses-bin"
# Packages that the test suite needs on top.
MIRTH_TEST_PACKAGES="libgtest-dev libgmock-dev python3 python3-pyte tmux util-linux clang strace dialog whiptail
  libclang-rt-14-dev valgrind man-db bash dpkg-dev lintian zsh fish ncurses-term
  default-jdk-headless python3-dotenv golang-go golang-github-hashicorp-hcl-v2-dev"

mirth_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "mirth-lantern needs these Debian packages; install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2 && apt-get install -y -qq "${missing[@]}" >&2 || {
    echo "apt-get could not install: ${missing[*]}" >&2
    exit 1
  }
}

mirth_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  echo "$n"
}
