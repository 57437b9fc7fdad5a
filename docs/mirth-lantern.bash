# bash completion for mirth-lantern: the program itself answers which commands and flags fit.
_mirth_lantern() {
  local words=("${COMP_WORDS[@]:1:COMP_CWORD}")
  mapfile -t COMPREPLY < <("${COMP_WORDS[0]}" __complete "${words[@]}" 2>/dev/null)
}
complete -F _mirth_lantern mirth-lantern
