# Sourced by run.sh and test.sh: installs the Debian packages that are missing, and only those.
# Usage: ensure_packages PACKAGE...
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]} (run as root, or install them first)" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}"
    if [ -z "${VAM_APT_UPDATED:-}" ]; then
        apt-get update -qq
        VAM_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the product needs.
VAM_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libgtest-dev qt6-base-dev libsodium-dev)
# The linker the build prefers (cmake/Linker.cmake), much faster than the default one.
VAM_BUILD_PACKAGES+=(lld)
# What building the Debian package adds (scripts/make_deb.sh): dpkg-shlibdeps.
VAM_PACKAGE_PACKAGES=(dpkg-dev)
# What the tests add: the format check, and adduser and sudo, which the package depends on, so
# that the install test installs the package without a download.
VAM_TEST_PACKAGES=(clang-format "${VAM_PACKAGE_PACKAGES[@]}" adduser sudo)
# The windowed program's font (DejaVu Sans Condensed, the nearest to Tahoma), which offscreen
# rendering in the tests and the README picture need too.
VAM_BUILD_PACKAGES+=(fonts-dejavu-core fonts-dejavu-extra)
# The end-to-end run in a private X server (scripts/e2e_x11.sh): the server, the pointer and key
# driver, the window dump, the picture converter and web server (Python), and the loopback of
# its own network namespace.
VAM_TEST_PACKAGES+=(xvfb xdotool x11-apps python3 iproute2)
