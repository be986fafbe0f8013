#!/usr/bin/env bash
# Installs, only where missing, the Debian packages the build and the tests
# need.  Runs apt-get update first when something must be installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang lld clang-format ccache python3
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libbz2-dev liblcms2-dev
  icc-profiles-free colord-data libgs-common
  libtiff-tools libjpeg-turbo-progs imagemagick pngcheck libimage-exiftool-perl
  libgif-dev dcraw libraw-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
