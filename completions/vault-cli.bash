# bash completion for vault-cli

_vault_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="init list show totp copy add rm health gen import export backup restore passwd held recover
        login logout sync shell bridge"
    local global="--support --password-fd --version --help"

    case $prev in
        --support)
            _filedir -d
            return
            ;;
        --breached)
            _filedir
            return
            ;;
        --password-fd | --title | --user | --url | --notes | --generate | -l | --length | \
            --invite | --code | LOGIN)
            return
            ;;
        --type)
            COMPREPLY=($(compgen -W "login note totp" -- "$cur"))
            return
            ;;
        --field)
            COMPREPLY=($(compgen -W "password user code" -- "$cur"))
            return
            ;;
    esac

    # The command is the first word that is neither an option nor an option's value.
    local i command=""
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --support | --password-fd) ((i++)) ;;
            -*) ;;
            *)
                command=${words[i]}
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$global" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options="--help"
    case $command in
        list) options+=" --json" ;;
        show) options+=" --reveal --json" ;;
        totp) options+=" --json" ;;
        copy) options+=" --field" ;;
        health) options+=" --breached --json" ;;
        add) options+=" --type --title --user --url --notes --generate" ;;
        gen) options+=" --length --no-lower --no-upper --no-digits --no-symbols --ambiguous" ;;
        login) options+=" --invite --code" ;;
        bridge) options+=" --changes" ;;
        export)
            options+=" --codes --qr"
            [[ $cur != -* ]] && _filedir
            ;;
        import | backup | restore)
            [[ $cur != -* ]] && _filedir
            ;;
    esac
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _vault_cli vault-cli
