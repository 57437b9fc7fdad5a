# fish completion for mirth-lantern: the program itself answers which commands and flags fit.
# It gets every word up to the cursor, the one being completed last (empty after a space), and
# prints one candidate a line.
function __mirth_lantern_complete
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    command $words[1] __complete $words[2..-1] "$current" </dev/null 2>/dev/null
end
complete -c mirth-lantern -f -a '(__mirth_lantern_complete)'
