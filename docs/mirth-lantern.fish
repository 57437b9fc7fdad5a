# fish completion for mirth-lantern: the program itself answers which commands and flags fit.
# It gets every word up to the cursor, the one being completed last (empty after a space), and
# prints one candidate a line. Where a file name is wanted it answers ":files", and fish
# completes one as usual.
function __mirth_lantern_complete
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    set -l found (command $words[1] __complete $words[2..-1] "$current" </dev/null 2>/dev/null)
    if test "$found" = :files
        __mirth_lantern_complete_path "$current"
    else if set -q found[1]
        printf '%s\n' $found
    end
end

# File names for a word that may carry its flag in front ("--config=pa") and may begin with
# "~/". The flag stays on each candidate, since fish matches them against the whole word. fish
# 3.6 globs the word as typed, so "~" is put back after the home directory has been searched.
function __mirth_lantern_complete_path
    set -l flag (string match -r -- '^--[^=]*=' $argv[1])
    set -l path (string replace -- "$flag" '' $argv[1])
    set -l tilde
    if string match -q -- '~' $path; or string match -q -- '~/*' $path
        set tilde '~'
        set path (string replace -r -- '^~' "$HOME" $path)
    end
    for candidate in (__fish_complete_path "$path")
        if set -q tilde[1]
            set candidate '~'(string sub -s (math (string length -- "$HOME") + 1) -- $candidate)
        end
        printf '%s%s\n' "$flag" $candidate
    end
end
complete -c mirth-lantern -f -a '(__mirth_lantern_complete)'
