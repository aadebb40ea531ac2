# shellcheck shell=sh
# Sourced by the scripts that check the source package (source-package,
# gates): whether dh's package and CPack's of the same source are
# the same package.
#   same_package DH_DEB CPACK_DEB WORK
# prints how they differ and returns non-zero, or prints what they share.
# Paths, modes and owners (not the archive's own "./", which dpkg-deb
# writes and CPack does not); and the fields a person or apt reads. The
# installed size is dpkg's sum of the same files, rounded per file by one
# tool and not by the other, so it is left out.

package_files() {
    dpkg-deb -c "$1" | awk '$6 != "./" { print $1, $2, $6 }' | sort
}

package_fields() {
    dpkg-deb -f "$1" Package Version Architecture Maintainer Section Priority Depends \
        Description Homepage
}

same_package() {
    [ "$(basename "$2")" = "$(basename "$1")" ] || {
        echo "CPack makes $(basename "$2"), debian/ makes $(basename "$1")" >&2
        return 1
    }
    package_files "$1" >"$3/dh-files"
    package_files "$2" >"$3/cpack-files"
    package_fields "$1" >"$3/dh-fields"
    package_fields "$2" >"$3/cpack-fields"
    diff -u "$3/dh-files" "$3/cpack-files" || {
        echo "the two packages ship different files" >&2
        return 1
    }
    diff -u "$3/dh-fields" "$3/cpack-fields" || {
        echo "the two packages' control fields differ" >&2
        return 1
    }
    echo "$(wc -l <"$3/dh-files") entries and these fields alike:"
    sed 's/^/  /' "$3/dh-fields"
}
