# shellcheck shell=sh
# The upgrade gate: a user's upgrade to the next release, the sphere drawn
# before and after, then purged without a trace.
# Sourced by scripts/debian/gates, whose helpers and variables it uses.

# The autopkgtest that draws the sphere, with the packages its test
# stanza depends on besides this one.
sphere_depends() {
    awk -v RS= '/test-name=sphere/' debian/tests/control |
        awk '/^Depends:/ { on = 1; sub(/^Depends:/, "") } on && /^[A-Z][A-Za-z-]*:/ && !/^Depends:/ { on = 0 } on' |
        tr ',' '\n' | awk 'NF && $1 != "opengl-test" { print $1 }'
}

in_chroot() {
    chroot "$chroot" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
        LANG=C.UTF-8 "$@"
}
chroot_apt() {
    in_chroot apt-get -y -q --no-install-recommends -o Dpkg::Options::=--force-confdef \
        -o Dpkg::Options::=--force-confold "$@" </dev/null >"$work/apt.log" 2>&1 ||
        apt_failed "in the chroot: apt-get $*"
}
installed_version() {
    # shellcheck disable=SC2016
    in_chroot dpkg-query -W -f '${db:Status-Abbrev} ${Version}' opengl-test 2>/dev/null || true
}
draws_sphere() {
    cp debian/tests/window "$chroot/opengl-test-window"
    in_chroot python3 /opengl-test-window sphere || fail "$1: the sphere is not drawn"
}

gate_upgrade() {
    next="$(./scripts/debian/release --next "$codename")"
    if [ -z "$next" ]; then
        echo "cmake/releases.txt has no release after Debian $number ($codename): nothing to upgrade to"
        echo skipped >"$work/result-upgrade"
        return
    fi
    next_version="${version%~deb*}~deb$((number + 1))"
    next_deb="build-debian-$next/out/source-package/opengl-test_${next_version}_$arch.deb"
    [ -f "$next_deb" ] || fail "no $next_deb: Debian $((number + 1))'s package, made in a root of" \
        "that release with ./scripts/debian/root --scratch $next ./scripts/debian/source-package"
    deb="$(native_package)"
    apt_install debootstrap
    chroot="$work/upgrade"
    keyring_option=""
    [ "$keyring" = - ] || keyring_option="--keyring=$keyring"
    echo "a minbase chroot of Debian $number ($codename)"
    # The packages it downloads are kept with apt's, for the next run.
    # shellcheck disable=SC2086
    debootstrap --variant=minbase --cache-dir=/var/cache/apt/archives $keyring_option \
        "$codename" "$chroot" "$mirror" "/usr/share/debootstrap/scripts/$script" \
        >"$out/upgrade-debootstrap.log" 2>&1 ||
        { tail -n 20 "$out/upgrade-debootstrap.log"; fail "debootstrap failed (out/package-gates/upgrade-debootstrap.log)"; }
    mount --rbind /dev "$chroot/dev"
    mount -t proc proc "$chroot/proc"
    cp -L /etc/resolv.conf "$chroot/etc/resolv.conf" 2>/dev/null || true
    # The chroot's own apt setting is named apart from the package, whose
    # purge must leave nothing of that name in /etc.
    release_sources "$chroot" "$codename" 50moving-archive
    cp "$deb" "$next_deb" "$chroot/tmp/"
    depends="$(sphere_depends)"
    chroot_apt update
    echo "apt-get install ./$(basename "$deb") and the sphere test's: $(echo "$depends" | tr '\n' ' ')"
    # shellcheck disable=SC2086
    chroot_apt install "/tmp/$(basename "$deb")" $depends
    [ "$(installed_version)" = "ii  $version" ] || fail "not installed: $(installed_version)"
    draws_sphere "Debian $number's package"

    echo "apt's entries for Debian $((number + 1)) ($next); apt-get full-upgrade"
    release_sources "$chroot" "$next" 50moving-archive
    chroot_apt update
    chroot_apt full-upgrade
    grep -E '^[0-9]+ upgraded' "$work/apt.log" || true
    [ "$(installed_version)" = "ii  $version" ] ||
        fail "full-upgrade did not keep Debian $number's package: $(installed_version)"
    echo "after full-upgrade: $(installed_version)"
    chroot_apt install "/tmp/$(basename "$next_deb")"
    [ "$(installed_version)" = "ii  $next_version" ] || fail "not upgraded: $(installed_version)"
    echo "apt-get install ./$(basename "$next_deb"): $(installed_version)"
    draws_sphere "Debian $((number + 1))'s package, upgraded"

    files="$(in_chroot dpkg -L opengl-test)"
    chroot_apt purge opengl-test
    status="$(installed_version)"
    case "$status" in "" | "pn "* | "un "*) ;; *) fail "after purge dpkg still has it: $status" ;; esac
    left=""
    for path in $files; do
        [ "$path" != /. ] || continue
        if [ -d "$chroot$path" ] && [ ! -L "$chroot$path" ]; then
            # A folder stays where another package has it too.
            in_chroot dpkg -S "$path" >/dev/null 2>&1 || left="$left $path"
        elif [ -e "$chroot$path" ] || [ -L "$chroot$path" ]; then
            left="$left $path"
        fi
    done
    [ -z "$left" ] || fail "purge left behind:$left"
    etc="$(cd "$chroot" && find etc -name '*opengl*')"
    [ -z "$etc" ] || fail "purge left in /etc: $etc"
    echo "purged: none of its $(echo "$files" | wc -l) paths left, nothing of it in /etc, dpkg: ${status:-unknown}"
}
