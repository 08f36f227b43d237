#!/bin/sh
# A Samba share of BEHIND served on 127.0.0.1:PORT from DIR, and mounted on AT
# through smbnetfs, whose path of the share is AT/127.0.0.1:PORT/share. The
# server writes as root; who may write through the mount is smbnetfs' say.
#   smbshare.sh start DIR BEHIND AT PORT
#   smbshare.sh stop DIR
set -eu
command=$1 dir=$2
if [ "$command" = stop ]; then
  [ -f "$dir/smb/smbd.pid" ] && kill "$(cat "$dir/smb/smbd.pid")"
  exit 0
fi
behind=$3 at=$4 port=$5
mkdir -p "$dir/smb/home/.smb"
cat >"$dir/smb/smb.conf" <<CONF
[global]
  server role = standalone server
  map to guest = Bad User
  smb ports = $port
  interfaces = lo
  bind interfaces only = yes
  disable netbios = yes
  state directory = $dir/smb
  cache directory = $dir/smb
  lock directory = $dir/smb
  private dir = $dir/smb
  pid directory = $dir/smb
  ncalrpc dir = $dir/smb/ncalrpc
  log file = $dir/smb/log
[share]
  path = $behind
  guest ok = yes
  read only = no
  force user = root
CONF
printf 'auth "guest" ""\nsmb_query_browsers "false"\n' >"$dir/smb/home/.smb/smbnetfs.conf"
chmod 600 "$dir/smb/home/.smb/smbnetfs.conf"
smbd -D -s "$dir/smb/smb.conf"
tries=0
until smbclient -p "$port" -N //127.0.0.1/share -c exit >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || exit 1
  sleep 0.1
done
HOME="$dir/smb/home" smbnetfs "$at" -o allow_other
tries=0
until [ -d "$at/127.0.0.1:$port/share" ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 100 ] || exit 1
  sleep 0.1
done
