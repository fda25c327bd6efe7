# Shared by scripts/test and scripts/run: installs the Debian packages the build needs
# (only those missing, so a second run is quick) and configures and builds one tree.

HARBEX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

HARBEX_PACKAGES=(
  cmake ninja-build g++ lld pkg-config xz-utils
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libtinyxml-dev libchardet-dev libudev-dev qt6-base-dev libarchive-dev
  libavformat-dev libavcodec-dev libswscale-dev qt6-image-formats-plugins
  # Tools the tests drive as root: loop devices, partition tables, file systems.
  util-linux fdisk gdisk dosfstools mtools exfatprogs exfat-fuse ntfs-3g dmsetup
  # A FUSE view of an image with failing sectors, for the tool tests.
  libfuse3-dev fuse3
  # Stable fonts for the interface and a virtual display for its screenshots.
  fonts-dejavu-core xvfb xauth
  testdisk xorriso sleuthkit  # benchmark peers (TestDisk, fls) and the HFS+ benchmark images' maker
  7zip  # the HFS+ fixture makers' reading of what a volume they made holds
)

harbex_missing_packages() {
  local pkg
  for pkg in "${HARBEX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done
}

# How long set-up waits for another package install (as the system's own
# updates often run right after a machine starts) to let go of its lock.
HARBEX_APT_LOCK_WAIT=${HARBEX_APT_LOCK_WAIT:-600}

harbex_install_packages() {
  local missing
  missing=$(harbex_missing_packages)
  [ -z "$missing" ] && return 0
  echo "Installing: $(echo $missing)"
  echo "(if another package install is running, waiting up to $((HARBEX_APT_LOCK_WAIT / 60)) minutes for it to finish)"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  local wait=(-o "DPkg::Lock::Timeout=$HARBEX_APT_LOCK_WAIT")
  # shellcheck disable=SC2086
  if ! $sudo apt-get "${wait[@]}" update -qq ||
    ! DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait[@]}" install -y -qq --no-install-recommends $missing; then
    echo "Could not install the packages above. If another package install was still running" \
      "after $((HARBEX_APT_LOCK_WAIT / 60)) minutes, run this again once it has finished." >&2
    return 1
  fi
}

# harbex_build BUILD_DIR [cmake options...]
harbex_build() {
  local dir=$1
  shift
  cmake -S "$HARBEX_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir"
}
