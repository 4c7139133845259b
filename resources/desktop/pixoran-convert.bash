# bash completion for pixoran-convert: options, format names and the other
# option values, file names. Options and formats are read from the
# program's own --help, so the completion always matches the installed
# program.

_pixoran_convert_help() {
    "${1:-pixoran-convert}" --help 2>/dev/null
}

_pixoran_convert() {
    local cur prev
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local prog=${COMP_WORDS[0]}

    case $prev in
        -f|--format)
            local formats
            formats=$(_pixoran_convert_help "$prog" | sed -n 's/^ *-f, --format FMT *//p')
            COMPREPLY=($(compgen -W "$formats" -- "$cur"))
            return ;;
        -c|--colors) COMPREPLY=($(compgen -W "full grey bw" -- "$cur")); return ;;
        --quantize) COMPREPLY=($(compgen -W "best notbad quick" -- "$cur")); return ;;
        --tiff-compression) COMPREPLY=($(compgen -W "none lzw packbits g3 g4" -- "$cur")); return ;;
        --autocrop) COMPREPLY=($(compgen -W "regular strict average loose" -- "$cur")); return ;;
        -o|--output-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --quality|--smooth|--resize|--fit|--crop|--reduce|-j|--jobs) return ;;
    esac

    if [[ $cur == -* ]]; then
        local opts
        opts=$(_pixoran_convert_help "$prog" | grep -o -- '--\?-[a-zA-Z][a-zA-Z0-9-]*' | sort -u)
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
}

complete -F _pixoran_convert pixoran-convert
