# bash completion for voderave-cli                                     -*- shell-script -*-

_voderave_cli_formats()
{
    # The codes with their captions come from the program itself, so the list never goes stale.
    local codes
    codes=$("${1:-voderave-cli}" formats 2>/dev/null | cut -f1)
    COMPREPLY=($(compgen -W "$codes" -- "$cur"))
}

_voderave_cli()
{
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            formats | probe | run | convert)
                command=${words[i]}
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'formats probe run convert --help' -- "$cur"))
        return
    fi

    case $command in
        formats)
            [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--help' -- "$cur")) && return
            _voderave_cli_formats "${words[0]}"
            ;;
        probe)
            [[ $cur == -* ]] && COMPREPLY=($(compgen -W '--help' -- "$cur")) && return
            _filedir
            ;;
        run)
            case $prev in
                -i) _filedir; return ;;
            esac
            [[ $cur == -* ]] && COMPREPLY=($(compgen -W '-i -y --help' -- "$cur")) && return
            _filedir
            ;;
        convert)
            case $prev in
                --format)
                    _voderave_cli_formats "${words[0]}"
                    return
                    ;;
                --output-dir)
                    _filedir -d
                    return
                    ;;
                --from-list)
                    _filedir
                    return
                    ;;
                --jobs)
                    COMPREPLY=($(compgen -W 'auto 1 2 3 4 6 8' -- "$cur"))
                    return
                    ;;
                --if-exists)
                    # The choices the program's own help lists: "--if-exists TEXT:{a,b}".
                    local choices
                    choices=$("${words[0]}" convert --help 2>/dev/null |
                        sed -n 's/.*--if-exists [A-Z]*:{\([a-z,]*\)}.*/\1/p' | tr ',' ' ')
                    COMPREPLY=($(compgen -W "${choices:-rename overwrite}" -- "$cur"))
                    return
                    ;;
                --filter)
                    COMPREPLY=($(compgen -W 'hflip vflip negate' -- "$cur"))
                    return
                    ;;
                --set)
                    compopt -o nospace
                    COMPREPLY=($(compgen -W 'VE= VB= RS= FR= AE= AB= SR= CH= AS= VOL=' -- "$cur"))
                    return
                    ;;
                --shard | --cut)
                    return
                    ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--format --set --filter --cut --output-dir --jobs
                    --if-exists --from-list --shard --verbose --help' -- "$cur"))
                return
            fi
            _filedir
            ;;
    esac
} &&
    complete -F _voderave_cli voderave-cli
