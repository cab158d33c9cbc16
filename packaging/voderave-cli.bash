# bash completion for voderave-cli                                     -*- shell-script -*-
# Commands, options and choices are asked from the program's own help, format codes from
# `voderave-cli formats`, so the completion follows the installed program.

_voderave_cli_commands()
{
    "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\) .*/\1/p' | tr '\n' ' '
}

_voderave_cli()
{
    local cur prev words cword
    _init_completion || return

    local program=${words[0]} command="" commands i
    commands=$(_voderave_cli_commands "$program")
    for ((i = 1; i < cword; i++)); do
        if [[ " "$commands" " == *" ${words[i]} "* ]]; then
            command=${words[i]}
            break
        fi
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help" -- "$cur"))
        return
    fi

    case $prev in
        --format)
            COMPREPLY=($(compgen -W "$("$program" formats 2>/dev/null | cut -f1)" -- "$cur"))
            return
            ;;
        --output-dir)
            _filedir -d
            return
            ;;
        --from-list | -i)
            _filedir
            return
            ;;
        --jobs)
            COMPREPLY=($(compgen -W 'auto 1 2 3 4 6 8' -- "$cur"))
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
        --*)
            # An option whose help lists its choices: "--name TEXT:{a,b}".
            local choices
            choices=$("$program" "$command" --help 2>/dev/null |
                sed -n "s/^ *$prev [A-Z]*:{\([a-z,]*\)}.*/\1/p" | tr ',' ' ')
            if [[ -n $choices ]]; then
                COMPREPLY=($(compgen -W "$choices" -- "$cur"))
                return
            fi
            # Another option that takes a value (I/N, a time range, ...): nothing to offer.
            if "$program" "$command" --help 2>/dev/null | grep -qE "^ +$prev [A-Z]"; then
                return
            fi
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options
        if [[ $command == run ]]; then
            # run takes the engine's own option names: the two of its own.
            options='-i -y --help'
        else
            options=$("$program" "$command" --help 2>/dev/null | grep -oE '(^ +|,)--?[a-zA-Z][a-z-]*' | tr -d ' ,')
        fi
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case $command in
        formats)
            COMPREPLY=($(compgen -W "$("$program" formats 2>/dev/null | cut -f1)" -- "$cur"))
            ;;
        *)
            _filedir
            ;;
    esac
} &&
    complete -F _voderave_cli voderave-cli
