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
