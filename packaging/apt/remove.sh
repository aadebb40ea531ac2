# Removing opengl-test and its apt repository again: the lines a person
# types, quoted and run as install.sh beside this file is.
sudo apt-get purge opengl-test
sudo apt-get autoremove
sudo rm /etc/apt/sources.list.d/opengl-test.sources /etc/apt/keyrings/opengl-test-archive-keyring.gpg
sudo apt-get update
