# shellcheck shell=sh
# The reprotest gate: two builds of the source package under every
# variation this machine can make give the same bytes.
# Sourced by scripts/debian/gates, whose helpers and variables it uses.

as_builder() {
    su builder -c "$*"
}

# Which of reprotest's variations this machine can make, each tried here
# as the builder; those it cannot are left out, with the reason, on
# stderr.
reprotest_variations() {
    variations="+all"
    leave_out() {
        variations="$variations,-$1"
        echo "  left out: $1 ($2)" >&2
    }
    as_builder "faketime +1days true" 2>/dev/null || leave_out time "faketime does not run here"
    mkdir -p "$work/fuse/from" "$work/fuse/to"
    chown -R builder: "$work/fuse"
    if as_builder "disorderfs -q --shuffle-dirents=yes '$work/fuse/from' '$work/fuse/to'" >"$work/fuse.log" 2>&1; then
        as_builder "fusermount -u '$work/fuse/to'"
    else
        leave_out fileordering "disorderfs cannot mount: $(tail -n 1 "$work/fuse.log")"
    fi
    # A second user to build as, through sudo, as reprotest asks.
    id reprotest >/dev/null 2>&1 || useradd --create-home --shell /bin/sh reprotest
    if as_builder "sudo -n -h localhost -u reprotest true" 2>/dev/null; then
        variations="$variations,user_group.available+=reprotest:reprotest"
    else
        leave_out user_group "sudo cannot run a command as a second user"
    fi
    if as_builder "sudo -n -h localhost unshare --uts true" 2>/dev/null; then
        variations="$variations,domain_host.use_sudo=1"
    else
        leave_out domain_host "no UTS namespace of its own: $(as_builder "sudo -n unshare --uts true" 2>&1 | tail -n 1)"
    fi
    as_builder "setarch $(uname -m) --uname-2.6 true" 2>/dev/null ||
        leave_out kernel "setarch cannot change the kernel's personality"
    as_builder "setarch $(uname -m) -R true" 2>/dev/null || leave_out aslr "setarch -R cannot turn ASLR off"
    [ "$(nproc)" -gt 1 ] || leave_out num_cpus "one CPU: nothing to vary"
    echo "$variations"
}

gate_reprotest() {
    build_deps
    apt_install reprotest diffoscope-minimal faketime disorderfs fuse3 sudo locales-all fakeroot
    # reprotest runs as a user who may sudo, as its variations of the user
    # and the host name need; this root is thrown away after.
    echo 'builder ALL=(ALL:ALL) NOPASSWD: ALL' >/etc/sudoers.d/package-gates
    chmod 440 /etc/sudoers.d/package-gates
    # reprotest (up to 0.7.2x at least) calls "sudo -h localhost", which
    # sudo 1.9 refuses ("a remote host may only be specified when listing
    # privileges"): the host is this one anyway, so a sudo of this root's
    # own goes without it.
    if ! as_builder "sudo -n -h localhost true" >/dev/null 2>&1 &&
        as_builder "sudo -n true" >/dev/null 2>&1; then
        cat >/usr/local/bin/sudo <<'WRAPPER'
#!/bin/sh
# "-h localhost" goes, wherever it comes; the rest is sudo's own.
dropping=""
for arg do
    shift
    if [ -n "$dropping" ]; then
        dropping=""
        [ "$arg" != localhost ] || continue
        set -- "$@" -h
    fi
    if [ "$arg" = -h ]; then
        dropping=1
        continue
    fi
    set -- "$@" "$arg"
done
exec /usr/bin/sudo "$@"
WRAPPER
        chmod 755 /usr/local/bin/sudo
        echo "sudo refuses reprotest's -h localhost: dropped by /usr/local/bin/sudo"
    fi
    # sudo looks up the host's name.
    grep -q "[[:space:]]$(uname -n)\$" /etc/hosts 2>/dev/null || echo "127.0.1.1 $(uname -n)" >>/etc/hosts
    echo "reprotest $(dpkg-query -W -f '${Version}' reprotest), variations:"
    variations="$(reprotest_variations)"
    echo "  --variations=$variations"
    # The source a folder down, so that dpkg-buildpackage writes its
    # packages into the tree reprotest hands each build (and the second
    # build's user owns), not beside it.
    tree="$(source_copy reprotest)"
    rm -rf "$out/reprotest"
    mkdir -p "$out/reprotest"
    chown builder: "$out/reprotest"
    status=0
    as_builder "cd '$work/reprotest' && reprotest --verbose --min-cpus=1 --store-dir='$out/reprotest/store' \
        --variations='$variations' \
        -c 'cd $(basename "$tree") && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage --no-sign -b -Pnocheck' \
        . '*.*deb' -- null" >"$out/reprotest.log" 2>&1 || status=$?
    grep -E ':[A-Z_]+ variation|build "experiment|^Reproduction successful|^Reproduction failed' \
        "$out/reprotest.log" | sed 's/^INFO:[a-z.]*:/  /' || true
    [ "$status" -eq 0 ] || {
        tail -n 40 "$out/reprotest.log"
        fail "reprotest exited with $status (its log: out/package-gates/reprotest.log, diffoscope's report in out/package-gates/reprotest/store/)"
    }
    grep -A 5 -E '^Reproduction successful' "$out/reprotest.log" || true
}
