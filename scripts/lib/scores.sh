# Sourced by the measuring scripts: a run's score from its stdout, and the median of scores.

# The score on the report line of the stdout saved in file $1.
score() { sed -n 's/^Speed \[million iterations \/ second\] : \([0-9.]*\).*/\1/p' "$1"; }

# The median of the arguments (the mean of the two middle ones for an even count).
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
