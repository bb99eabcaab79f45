# Bash completion of kvtool: subcommands, their options, the values of -t, -b and -q, folders
# for -d, and file names.

_kvtool() {
    local cur prev cmd i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}

    # The subcommand: the first word that is not an option.
    cmd=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            info|convert|compress|decompress) cmd=${COMP_WORDS[i]}; break ;;
        esac
    done

    local common="-j --threads --progress --quiet --memory-limit -h --help --version"
    case $prev in
        -t)
            if [[ $cmd == compress ]]; then
                COMPREPLY=($(compgen -W "kivo jfif jtif k_jfif k_jtif" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "pcx gif tif tga bmp" -- "$cur"))
            fi
            return ;;
        -b)
            COMPREPLY=($(compgen -W "1 4 8 16 24 32" -- "$cur"))
            return ;;
        -q)
            COMPREPLY=($(compgen -W "PQ1 PQ2 QFS QMS QS SQS SQT MCQ MC 25 50 100" -- "$cur"))
            return ;;
        -d)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        -j|--threads|-s|--memory-limit)
            return ;;
    esac

    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W "info convert compress decompress --help --version" -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        local opts
        case $cmd in
            info) opts="" ;;
            convert) opts="-t -b -s --os2 -d" ;;
            compress) opts="-t -q --palette -d" ;;
            decompress) opts="-t -b --os2 -d" ;;
        esac
        COMPREPLY=($(compgen -W "$opts $common" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -o bashdefault -F _kvtool kvtool
