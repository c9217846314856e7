# bash completion for vault-hub

_vault_hub() {
    local cur prev words cword
    _init_completion || return

    local commands="serve invite code accounts revoke delete restored"

    case $prev in
        --data)
            _filedir -d
            return
            ;;
        --cert | --key | --config)
            _filedir
            return
            ;;
        --listen | --store | --threads | --days | --minutes | --device)
            return
            ;;
    esac

    local command=${words[1]}
    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--version --help" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options="--config --data --store --help"
    case $command in
        serve) options+=" --listen --cert --key --threads --http" ;;
        invite) options+=" --days" ;;
        code) options+=" --minutes" ;;
        revoke) options+=" --device" ;;
    esac
    [[ $cur == -* ]] && COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _vault_hub vault-hub
