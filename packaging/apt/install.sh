# Installing opengl-test from its apt repository, on Debian 12 or later: the
# lines a person types, which the README and the download page quote and the
# repository test runs as they stand, @URL@ then being the repository's
# address. The suite is the system's Debian codename, which the line after
# "Suites:" reads; on a system only based on Debian, write there the
# codename of the Debian release it is based on (bookworm for Debian 12).
sudo apt-get update
sudo apt-get install curl
sudo install -d -m 0755 /etc/apt/keyrings
sudo curl -fsSL -o /etc/apt/keyrings/opengl-test-archive-keyring.gpg @URL@/opengl-test-archive-keyring.gpg
sudo tee /etc/apt/sources.list.d/opengl-test.sources >/dev/null <<END
Types: deb
URIs: @URL@
Suites: $(. /etc/os-release && echo "$VERSION_CODENAME")
Components: main
Signed-By: /etc/apt/keyrings/opengl-test-archive-keyring.gpg
END
sudo apt-get update
sudo apt-get install opengl-test
