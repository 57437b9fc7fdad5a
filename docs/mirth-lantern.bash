# bash completion for mirth-lantern: the program itself answers which commands and flags fit,
# and answers ":files" where a file name is wanted, which bash then completes as usual.
#
# bash cuts the line at "=" and ":" as well as at blanks, so "--config=a:b" arrives as the
# words "--config", "=", "a", ":", "b". The program is asked with the words as typed: a piece
# written right against a flag word that has or gets an "=" is put back onto it.
_mirth_lantern() {
  local line=${COMP_LINE:0:COMP_POINT} end=0 i word lead
  local -a words=()
  for ((i = 0; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    lead=${line:end}
    lead=${lead%%"$word"*}
    end=$((end + ${#lead} + ${#word}))
    ((i > 0)) || continue
    if [[ -z $lead && ${#words[@]} -gt 0 && ${words[-1]} == --* &&
          ($word == =* || ${words[-1]} == *=*) ]]; then
      words[-1]+=$word
    else
      words+=("$word")
    fi
  done
  mapfile -t COMPREPLY < <("${COMP_WORDS[0]}" __complete "${words[@]}" 2>/dev/null)
  if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == :files ]]; then
    # The file name is the value behind the flag's "="; bash replaces only the piece after the
    # last place it cut, so that much of each name is what goes back.
    local typed=${words[-1]} piece=${COMP_WORDS[COMP_CWORD]}
    [[ $typed == --*=* ]] && typed=${typed#*=}
    [[ $piece == [=:]* ]] && piece=${piece##*[=:]}
    local kept=${typed%"$piece"}
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$typed")
    COMPREPLY=("${COMPREPLY[@]#"$kept"}")
  fi
}
complete -F _mirth_lantern mirth-lantern
