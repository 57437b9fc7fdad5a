# fish completion for mirth-lantern: the program itself answers which commands and flags fit.
# It gets every word up to the cursor, the one being completed last (empty after a space), and
# prints one candidate a line. Where a file name is wanted it answers ":files", and fish
# completes one as usual.
function __mirth_lantern_complete
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l found (command $words[1] __complete $words[2..-1] "$current" </dev/null 2>/dev/null)
    if test "$found" = :files
        __fish_complete_path "$current"
    else if set -q found[1]
        printf '%s\n' $found
    end
end
complete -c mirth-lantern -f -a '(__mirth_lantern_complete)'
