# shellcheck shell=sh disable=SC2034
# Shell helpers the scripts share; sourced, never run:
#   . "$(dirname "$0")/lib.sh"          (from scripts/)
#   . ./scripts/lib.sh                  (from the clone's top)
# cache                 where roots, toolkits and downloads are kept:
#                       $OPENGL_TEST_CACHE, else ${XDG_CACHE_HOME:-~/.cache}/opengl-test
# step TEXT             a heading, with the seconds since the script began
# fail TEXT             TEXT on stderr after the script's name; exit 1
# apt_install PACKAGE...  apt-get install, its output in $work/apt.log;
#                       where apt cannot, its last lines and exit 75 (on a
#                       moving archive, often not this project's doing)
# apt_failed TEXT       the same end, for another apt-get command
# debian_entry CODENAME FIELD   of this machine's own Debian entry for
#                       CODENAME (as apt-entries prints it): its mirror
#                       (FIELD 2) or keyring (FIELD 4, "-" for none); run
#                       from the clone's top
# as_root               "sudo" where the script does not run as root, else
#                       empty: $as_root COMMAND
# release_sources ROOT CODENAME CONF   apt's entries in the Debian root at
#                       ROOT for release CODENAME: this machine's own Debian
#                       entries (the same mirror, proxy or snapshot, the
#                       same keyring) with the release's name; a moving
#                       archive's expired Release files taken, said in
#                       ROOT's apt.conf.d/CONF; as root; run from the
#                       clone's top
# logged LOG COMMAND... COMMAND's output shown as it comes and kept in LOG,
#                       its exit status in LOG.status and returned
# judged_digest PATHSPEC...   one digest of the files git has there (tracked,
#                       or new and not ignored): what a record judged
# passed_on RECORD PATHSPEC...   exit 0, with when they passed, where
#                       RECORD (digest, then day and commit) holds the
#                       digest of those files as they are now
# record_pass RECORD DIGEST COMMIT   writes RECORD: DIGEST, then today and
#                       COMMIT
cache="${OPENGL_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/opengl-test}"
lib_started="$(date +%s)"

step() {
    echo
    echo "== $* ($(($(date +%s) - lib_started)) s)"
}
fail() {
    echo "$0: $*" >&2
    exit 1
}
apt_failed() {
    tail -n 40 "$work/apt.log" >&2
    echo "$0: $*: $(grep -E '^E: ' "$work/apt.log" | tail -n 1)" >&2
    exit 75
}
apt_install() {
    apt-get install -y -q --no-install-recommends "$@" >"$work/apt.log" 2>&1 ||
        apt_failed "apt-get install $* failed"
}
debian_entry() {
    ./scripts/debian/apt-entries | awk -v s="$1" -v f="$2" '$1 == "deb" && $3 == s { print $f; exit }'
}

as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"

release_sources() {
    # Unstable has no -updates or -security suite.
    ./scripts/debian/apt-entries sources deb "$2" |
        awk -v RS= -v ORS='\n\n' -v c="$2" -v kind="$(./scripts/debian/release --kind "$2")" \
            'kind != "unstable" || $0 !~ "Suites: " c "-"' |
        $as_root sh -c "cat > '$1/etc/apt/sources.list.d/debian.sources'"
    $as_root rm -f "$1/etc/apt/sources.list" "$1/etc/apt/apt.conf.d/$3"
    # Testing's Release files are valid for a week and a mirror or snapshot
    # may serve one older: only a moving archive's root takes it, so that a
    # stable release's stale mirror is still refused.
    [ "$(./scripts/debian/release "$2" | cut -d' ' -f3)" != moving ] ||
        echo 'Acquire::Check-Valid-Until "false";' |
        $as_root sh -c "cat > '$1/etc/apt/apt.conf.d/$3'"
}

# A pipeline's status is tee's: COMMAND's own goes through a file.
logged() {
    logged_to="$1"
    shift
    {
        code=0
        "$@" || code=$?
        echo "$code" >"$logged_to.status"
    } 2>&1 | tee "$logged_to"
    return "$(cat "$logged_to.status")"
}

judged_digest() {
    git ls-files --cached --others --exclude-standard -- "$@" | LC_ALL=C sort |
        while read -r file; do [ ! -f "$file" ] || sha256sum "$file"; done | sha256sum | cut -d' ' -f1
}
passed_on() {
    passed_record="$1"
    shift
    [ -f "$passed_record" ] && [ "$(head -n 1 "$passed_record")" = "$(judged_digest "$@")" ] ||
        return 1
    sed -n 2p "$passed_record"
}
record_pass() {
    printf '%s\n%s, commit %s\n' "$2" "$(date -u +%Y-%m-%d)" "$3" >"$1"
}
