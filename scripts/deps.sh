# Shared by scripts/run and scripts/test: installs the Debian packages a step needs, or, when
# not root, names the exact command that would and stops. Works on Debian 12 and Debian 13.

# Packages that building the program needs.
MIRTH_BUILD_PACKAGES="cmake ninja-build g++ pkg-config libutf8proc-dev ncurses-bin"
# Packages that the test suite needs on top (npm only where no npm is there: a nodejs that
# carries its own conflicts with Debian's npm).
MIRTH_TEST_PACKAGES="libgtest-dev libgmock-dev nlohmann-json3-dev python3 python3-pyte tmux
  util-linux mount clang libclang-rt-dev valgrind man-db bash dpkg-dev lintian zsh fish
  ncurses-term default-jdk-headless python3-dotenv golang-go golang-github-hashicorp-hcl-v2-dev
  strace dialog whiptail e2fsprogs fusefat dosfstools nodejs
  xterm xvfb
  $(command -v npm >/dev/null || echo npm)"

# The libraries the settings benchmark measures our readers against. Only the benchmark uses
# them, and it is built without any that a release lacks, so they are installed where the
# release has them and never demanded.
MIRTH_BENCH_PACKAGES="libcpptoml-dev rapidjson-dev libsimdjson-dev libyaml-dev"

# How long to wait for another apt-get or dpkg to let go of the package database, in seconds.
: "${MIRTH_APT_LOCK_TIMEOUT:=600}"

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
    local install="apt-get update && apt-get install -y ${missing[*]}"
    {
      echo "mirth-lantern needs these Debian packages; install them as root with"
      echo "  su -c '$install'"
      echo "or, where sudo is set up, with"
      echo "  sudo sh -c '$install'"
    } >&2
    exit 1
  fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  local deadline=$((SECONDS + MIRTH_APT_LOCK_TIMEOUT))
  mirth_apt "$deadline" update -qq && mirth_apt "$deadline" install -y -qq "${missing[@]}" || {
    echo "apt-get could not install: ${missing[*]}" >&2
    exit 1
  }
}

# Installs, as root, those of the named packages that are missing and that the release has;
# never fails, and as anyone else only says what is missing.
mirth_want_packages() {
  local missing=() available=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "the settings benchmark is built without: ${missing[*]} (optional)" >&2
    return 0
  fi
  for pkg in "${missing[@]}"; do
    apt-cache policy "$pkg" 2>/dev/null | grep -q "Candidate: [^(]" && available+=("$pkg")
  done
  [ ${#available[@]} -eq 0 ] && return 0
  echo "installing: ${available[*]}" >&2
  DEBIAN_FRONTEND=noninteractive mirth_apt $((SECONDS + MIRTH_APT_LOCK_TIMEOUT)) install -y -qq \
    "${available[@]}" || echo "could not install ${available[*]}; the benchmark goes without" >&2
}

# apt-get ARGS..., waiting until the shell's SECONDS reach DEADLINE for a lock that another
# apt-get or dpkg holds. apt-get waits for dpkg's locks itself (DPkg::Lock::Timeout) but gives
# up at once on the package lists' lock, so that one is retried here.
mirth_apt() {
  local deadline=$1 errors rc said=""
  shift
  errors=$(mktemp)
  while :; do
    rc=0
    apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) "$@" \
      >&2 2>"$errors" || rc=$?
    if [ "$rc" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] &&
       grep -q "Could not get lock\|Unable to lock" "$errors"; then
      [ -n "$said" ] || echo "waiting up to $MIRTH_APT_LOCK_TIMEOUT s for the package lock" >&2
      said=1
      sleep 2
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return "$rc"
  done
}

# Parallel jobs for builds and tests: MIRTH_JOBS when set (a machine shared with others),
# else one a core.
mirth_jobs() {
  echo "${MIRTH_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}
