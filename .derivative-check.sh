set -e
# A derivative's own os-release over Debian 13's packages.
rm -f /etc/os-release
printf 'PRETTY_NAME="Imaginary Linux 1 (dreamer)"\nNAME="Imaginary Linux"\nVERSION_CODENAME=dreamer\nID=imaginary\nID_LIKE=debian\n' >/etc/os-release
echo "debian_version: $(cat /etc/debian_version)"
./scripts/release
rm -f build/CMakeCache.txt
rm -f out/screenshot.png
./scripts/run
ls -l out/screenshot.png
