#!/bin/bash
# Builds the kept projects of this folder with the velk-r7-cli given: make-projects.sh CLI FOLDER. demo.cdsm is
# the demo gauge's archive downloaded; labelled.cdsm the same with a point label on every row, three imported rows
# with comments, and limits for the project and for one material.
set -euo pipefail
cli=$1; out=$2
work=$(mktemp -d); export HOME=$work XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 $XDG_RUNTIME_DIR
VELK_R7_SIMULATOR=demo $cli download $work/demo.cdsm
cp $work/demo.cdsm $work/labelled.cdsm
sets=()
for i in $(seq 0 249); do r=$(printf "\\x$(printf %x $((65 + i / 10)))"); sets+=(--set "$((i+1))=$r$((i % 10 + 1))"); done
$cli points $work/labelled.cdsm "${sets[@]}" > /dev/null
$cli import $work/labelled.cdsm "$(dirname "$0")/labelled-rows.txt"
$cli limits $work/labelled.cdsm --nominal 12 --min 9.5 --material "Сталь 20" --nominal 11 --min 8 
cp $work/demo.cdsm $work/labelled.cdsm $out/
rm -rf $work
