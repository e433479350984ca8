# bash completion for kivzip (works with and without the bash-completion package)

# Files (or, with -d, folders) through bash-completion when it is there.
_kivzip_files() {
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    elif [[ $1 == -d ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_kivzip() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi
    local commands="list extract test create repair delete rename comment help"
    if [[ $cword -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local common="-q --quiet -h --help"
    local password="-P --password --password-stdin"
    local opts
    case ${words[1]} in
        list) opts="$common --json -v --verbose -C --ignore-case -O --name-code-page" ;;
        extract) opts="$common -p --stdout -d --dir -j --junk-paths -o --overwrite -n --never-overwrite --strip-components -x --exclude -C --ignore-case -v --verbose --progress -O --name-code-page $password" ;;
        test) opts="$common -x --exclude -C --ignore-case -v --verbose --progress -O --name-code-page $password" ;;
        create) opts="$common -m --move -v --verbose -Z --method -f --freshen --sync --aes=128 --aes=192 --aes=256 -@ --names-from-stdin --null -r --recurse-paths -u --update -j --junk-paths -0 -1 -2 -3 -4 -5 -6 -7 -8 -9 --level -c --comment -i --include -x --exclude --exclude-hidden -y --symlinks -e --encrypt --aes -s --split $password" ;;
        repair) opts="$common $password" ;;
        delete|rename|comment) opts="$common" ;;
        help) COMPREPLY=($(compgen -W "list extract test create repair delete rename comment" -- "$cur")); return ;;
        *) return ;;
    esac
    case $prev in
        -d|--dir) _kivzip_files -d; return ;;
        -O|--name-code-page) COMPREPLY=($(compgen -W "CP437 CP850 CP866 CP1250 CP1251 CP1252 CP932 CP936 CP949 CP950" -- "$cur")); return ;;
        -P|--password|-c|--comment|-i|--include|-x|--exclude|--level|--strip-components) return ;;
        -Z|--method) COMPREPLY=($(compgen -W "store deflate bzip2 lzma xz zstd" -- "$cur")); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi
    # The archive first (a .zip for the reading commands), then paths.
    local i count=0
    for ((i = 2; i < cword; i++)); do
        [[ ${words[i]} != -* ]] && ((count++))
        [[ ${words[i]} == -d || ${words[i]} == --dir || ${words[i]} == -P || ${words[i]} == --password ||
           ${words[i]} == -c || ${words[i]} == --comment || ${words[i]} == -i || ${words[i]} == --include ||
           ${words[i]} == -x || ${words[i]} == --exclude || ${words[i]} == --level ||
           ${words[i]} == --strip-components || ${words[i]} == -Z || ${words[i]} == --method ||
           ${words[i]} == -O || ${words[i]} == --name-code-page ]] && ((i++))
    done
    if [[ $count -eq 0 && ${words[1]} != create ]]; then
        _kivzip_files zip
    else
        _kivzip_files
    fi
}
complete -F _kivzip kivzip
