# shellcheck shell=sh
# The cross gate: the source package cross-built for each architecture
# this release has ships what CPack's cross-built package ships.
# Sourced by scripts/debian/gates, whose helpers and variables it uses.

# One architecture: dh's cross build, then CPack's of the cross preset,
# which must ship the same files with the same fields.
cross_one() {
    a="$1"
    row="$(./scripts/debian/architecture "$a")"
    triplet="${row% *}"
    dpkg --add-architecture "$a"
    apt-get update -q >"$work/apt.log" 2>&1 || apt_failed "apt-get update failed"
    if apt-cache show "crossbuild-essential-$a" >/dev/null 2>&1; then
        apt_install build-essential "crossbuild-essential-$a"
    else
        apt_install build-essential "gcc-$triplet" "g++-$triplet"
    fi
    # Multiarch needs one version of a library for both architectures:
    # where the archive has not built the same for both yet, apt says
    # which and refuses.
    (cd "$source_dir" && apt-get build-dep -y -q --no-install-recommends -a "$a" -P cross,nocheck ./) \
        >"$work/apt.log" 2>&1 || {
        grep -E ' : (Depends|Breaks|Conflicts|PreDepends):|^ +(Depends|Breaks):|is to be installed|E: ' \
            "$work/apt.log" | head -n 20
        apt_failed "apt-get build-dep -a $a failed"
    }
    tree="$(source_copy "cross-$a")"
    su builder -c "cd '$tree' && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -a $a -Pcross,nocheck -us -uc -b" \
        >"$out/cross-$a-build.log" 2>&1 ||
        { tail -n 40 "$out/cross-$a-build.log"; fail "dpkg-buildpackage -a $a failed (out/package-gates/cross-$a-build.log)"; }
    deb="$work/cross-$a/opengl-test_${version}_$a.deb"
    [ -f "$deb" ] || fail "dpkg-buildpackage -a $a made no $(basename "$deb")"
    cp "$deb" "$out/"

    # The cross toolchain file runs the target's programs with qemu's user
    # mode: a static build of its own up to Debian 13, qemu-user's after.
    if apt-cache policy qemu-user-static 2>/dev/null | grep -q "Candidate: [^(]"; then
        apt_install qemu-user-static
    else
        apt_install qemu-user
    fi
    tree="$(source_copy "cpack-$a")"
    su builder -c "cd '$tree' && SOURCE_DATE_EPOCH='$(cd "$tree" && dpkg-parsechangelog -S Timestamp)' &&
        export SOURCE_DATE_EPOCH && cmake --preset $a -DBUILD_TESTING=OFF &&
        cmake --build build-$a && cd build-$a && cpack" >"$out/cross-$a-cpack.log" 2>&1 ||
        { tail -n 40 "$out/cross-$a-cpack.log"; fail "CPack's $a package did not build (out/package-gates/cross-$a-cpack.log)"; }
    cpack_deb="$(ls "$tree"/build-"$a"/opengl-test_*.deb)"
    cp "$cpack_deb" "$out/cpack-$(basename "$cpack_deb")"
    mkdir -p "$work/compare-$a"
    same_package "$deb" "$cpack_deb" "$work/compare-$a" ||
        fail "dh's and CPack's $a packages differ"
}

gate_cross() {
    . ./scripts/debian/same-package.sh
    build_deps
    apt_install cmake ninja-build
    worst=0
    for a in $(./scripts/debian/architecture --list); do
        from="$(date +%s)"
        echo
        echo "-- $a"
        set +e
        (
            set -e
            cross_one "$a"
        )
        status=$?
        set -e
        echo "$a $(result_word "$status") $(($(date +%s) - from)) s" | tee -a "$work/cross-times"
        worst="$(worse "$worst" "$status")"
    done
    [ -s "$work/cross-times" ] || echo "Debian $number has none of cmake/architectures.txt's architectures"
    return "$worst"
}
