#!/bin/sh
# Holds the application's one direction: every folder of src/app has a level, and a file may
# include another app folder only when that folder's level is lower. So no include runs up,
# screens never include one another, no two folders include each other, and the stand-ins
# under src/platform include nothing of the application. The programs that run beside it
# (src/service, src/devbackend) and the application never include each other, nor do the two
# programs include each other: what they share lies below both, in src/programs, which
# includes neither of them nor the application.
#   0 common                                      the ground
#   1 realtime                                    the data: the realtime database's records
#   2 backend                                     the data: the back end, standing on realtime
#   3 widgets                                     pieces several screens show (banner, cells, popups)
#   4 signin discovery chat profile notifications the screens
#   5 shell                                       the composition root
# Usage: check_app_layers.sh <src folder>; prints each offending line and fails on any.
src=${1:?usage: $0 <src folder>}
cd "$src" || exit 2

{
    # Every folder, so a new one without a level is caught even before it includes anything.
    for dir in app/*/; do echo "folder $dir"; done
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]app/' app platform
    # The programs beside the application (service/, devbackend/) are linked apart from it.
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](service|devbackend|programs)/' app platform main.cpp |
        sed 's/^/program /'
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]app/' service devbackend programs | sed 's/^/program /'
    # The two programs apart, and the ground they share below them.
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]devbackend/' service | sed 's/^/apart /'
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]service/' devbackend | sed 's/^/apart /'
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](service|devbackend)/' programs | sed 's/^/apart /'
} | awk '
BEGIN {
    level["common"] = 0; level["realtime"] = 1; level["backend"] = 2
    level["widgets"] = 3
    level["signin"] = 4; level["discovery"] = 4; level["chat"] = 4; level["profile"] = 4
    level["notifications"] = 4; level["shell"] = 5
    failed = 0
}
$1 == "program" {
    sub(/^program /, ""); print "src/" $0 ": the application and the programs beside it never include each other"; failed = 1; next
}
$1 == "apart" {
    sub(/^apart /, ""); print "src/" $0 ": the two programs never include each other, and src/programs neither of them"; failed = 1; next
}
$1 == "folder" {
    split($2, part, "/")
    if (!(part[2] in level)) { print "src/app/" part[2] " has no level in the layer check"; failed = 1 }
    next
}
{
    split($0, path, "/")
    to = $0; sub(/.*include[[:space:]]*[<"]app\//, "", to); sub(/\/.*/, "", to)
    if (path[1] == "platform") { print "src/" $0 ": the stand-ins may not include the application"; failed = 1; next }
    from = path[2]
    if (from == to) next
    if (!(to in level) || !(from in level) || level[to] >= level[from]) {
        print "src/" $0 ": " from " may not include " to
        failed = 1
    }
}
END { exit failed }
'
