# bash completion for kelpforge

# Package names from the cached indexes (no network): every P: line of every
# APKINDEX below the cache directory.
_kelpforge_packages() {
  local cache="${XDG_CACHE_HOME-$HOME/.cache}"
  cache="${cache%/}/kelpforge"
  [ -d "$cache" ] || return 0
  local f
  for f in "$cache"/*/*/*/APKINDEX; do
    [ -f "$f" ] && sed -n 's/^P://p' "$f"
  done 2>/dev/null | sort -u
}

_kelpforge() {
  local cur prev words cword
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev=""
  ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"

  local commands="build detect add list libs search show nimflags ccflags nimcfg zigcc env path clean"
  local options="--output --debug --dry-run --map --pkg --cc --nim --root --branch --arch --mirror
    --repo --keys-dir --allow-untrusted --lib --no-deps --refresh --quiet --help"

  case "$prev" in
    -o | --output | --cc | --nim)
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0
      ;;
    -r | --root | --keys-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return 0
      ;;
    -a | --arch)
      COMPREPLY=($(compgen -W "x86_64 aarch64 armv7 armhf x86 ppc64le s390x riscv64" -- "$cur"))
      return 0
      ;;
    -b | --branch)
      COMPREPLY=($(compgen -W "edge v3.22 v3.21 v3.20 v3.19" -- "$cur"))
      return 0
      ;;
    --repo)
      COMPREPLY=($(compgen -W "main community testing main,community" -- "$cur"))
      return 0
      ;;
    --pkg)
      COMPREPLY=($(compgen -W "$(_kelpforge_packages)" -- "$cur"))
      return 0
      ;;
    -m | --mirror | --map | -l | --lib)
      return 0
      ;;
  esac

  # Everything after -- belongs to nim.
  local i command=""
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${COMP_WORDS[i]}" in
      --) return 0 ;;
      -o | --output | --cc | --nim | -r | --root | --keys-dir | -a | --arch | -b | --branch | \
        --repo | --pkg | -m | --mirror | --map | -l | --lib)
        ((i++))
        ;;
      -*) ;;
      *) [ -z "$command" ] && command="${COMP_WORDS[i]}" ;;
    esac
  done

  if [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return 0
  fi

  case "$command" in
    "")
      COMPREPLY=($(compgen -W "$commands" -- "$cur") $(compgen -f -X '!*.nim' -- "$cur")
        $(compgen -d -- "$cur"))
      ;;
    build | detect)
      COMPREPLY=($(compgen -f -X '!*.nim' -- "$cur") $(compgen -d -- "$cur"))
      ;;
    add | show)
      COMPREPLY=($(compgen -W "$(_kelpforge_packages)" -- "$cur"))
      ;;
  esac
  return 0
}

complete -o filenames -F _kelpforge kelpforge
