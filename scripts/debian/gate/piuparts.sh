# shellcheck shell=sh
# The piuparts gate: the .deb installed, removed and purged in a clean
# chroot of the same release, nothing left behind.
# Sourced by scripts/debian/gates, whose helpers and variables it uses.

gate_piuparts() {
    deb="$(native_package)"
    # debootstrap makes its chroot; from Debian 13 on piuparts only recommends it.
    apt_install piuparts debootstrap
    set -- -d "$codename" -m "$mirror main" --merged-usr --log-file "$out/piuparts.log"
    [ "$keyring" = - ] || set -- "$@" --keyring "$keyring"
    # The chroot gets the root's other suites too (-updates, -security),
    # whose libraries the package may have been built against.
    for suite in $(echo "$entries" | awk -v s="$codename" '$3 != s { print $2 "|" $3 }'); do
        set -- "$@" --extra-repo "deb ${suite%|*} ${suite#*|} main"
    done
    # As the root's own apt does, only for a moving archive.
    [ "$archive" != moving ] || set -- "$@" --no-check-valid-until
    # The toolkit's libraries bring in systemd (dbus, libpam-systemd), whose
    # tmpfiles make these and whose purge leaves them: not this package's,
    # and Debian 12's piuparts does not know them yet.
    for path in /root/.ssh/ /var/cache/private/ /var/lib/private/ /var/log/private/ \
        /var/lib/systemd/coredump/ /var/lib/systemd/pstore/; do
        set -- "$@" --ignore "$path"
    done
    piuparts --version 2>/dev/null || true
    echo "piuparts $* $(basename "$deb")" | sed "s|$out/||"
    piuparts "$@" "$deb" >"$work/piuparts.out" 2>&1 || {
        tail -n 60 "$work/piuparts.out"
        fail "piuparts failed (out/package-gates/piuparts.log)"
    }
    grep -E '(PASS|FAIL): ' "$work/piuparts.out" || true
    tail -n 1 "$work/piuparts.out"
}
