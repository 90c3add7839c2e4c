#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need; skips what is
# already present. Run as root (or with sudo available).
#   --bench  also the optional benchmark comparisons (ImageMagick, whose `convert` the
#            picture benchmark measures against; the benchmark skips it when absent)
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libjpeg62-turbo-dev libpng-dev libcrypt-dev
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
