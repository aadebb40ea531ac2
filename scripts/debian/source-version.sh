# shellcheck shell=sh
# Sourced by the scripts that build the source package (source-package,
# gates): the source as a clone holds it, versioned for the Debian
# release it runs on. Needs dpkg-parsechangelog (dpkg-dev).
#   versioned_source CLONE WORK
# copies CLONE, without build folders or git's files, to
# WORK/opengl-test-VERSION and sets source_dir and version (1.0.0~deb12).

versioned_source() {
    _clone="$1" _work="$2"
    _number="$("$_clone/scripts/debian/release" --number)"
    _codename="$("$_clone/scripts/debian/release" --codename)"
    rm -rf "$_work/opengl-test"
    mkdir "$_work/opengl-test"
    tar -C "$_clone" --exclude=./.git --exclude='./build*' --exclude=./out --exclude='./obj-*' \
        --exclude=./debian/.debhelper --exclude=./debian/opengl-test --exclude=./debian/tmp \
        -cf - . | tar -C "$_work/opengl-test" -xf -
    # A build for one release, as Debian's backports are: an entry on top
    # of the changelog with the release in the version, dated a second
    # after the entry below it (a new entry must be newer), so that the
    # same source gives the same packages.
    version="$(cd "$_work/opengl-test" && dpkg-parsechangelog -S Version)~deb$_number"
    (
        cd "$_work/opengl-test" || exit
        date="$(LC_ALL=C date -u -R -d "@$(($(dpkg-parsechangelog -S Timestamp) + 1))")"
        {
            echo "opengl-test ($version) $_codename; urgency=medium"
            echo
            echo "  * Built for Debian $_number, against its libraries."
            echo
            echo " -- $(dpkg-parsechangelog -S Maintainer)  $date"
            echo
            cat debian/changelog
        } >"$_work/changelog"
        mv "$_work/changelog" debian/changelog
    )
    source_dir="$_work/opengl-test-$version"
    rm -rf "$source_dir"
    mv "$_work/opengl-test" "$source_dir"
}
