# Sourced by the fake tools. pid_line PID prints "PID START": START, field 22 of /proc/PID/stat, is
# when the process began, which tells it from a later process given the same id once it ended.
pid_line() {
    read -r pid_stat < "/proc/$1/stat"
    # The fields after the command name, which is in parentheses and may hold blanks; START is the
    # 20th of them.
    set -- "$1" ${pid_stat##*") "}
    echo "$1 ${21}"
}
