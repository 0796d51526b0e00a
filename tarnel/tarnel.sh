# tarnel's shell function, for bash and zsh: source this file (for example
# from ~/.bashrc or ~/.zshrc) and "tarnel /\" leaves the shell in the backup
# directory, as it did on DOS, where a program's change of directory
# outlived it. tarnel writes the host path of the directory it chose to the
# file named by TARNEL_CDFILE; the function changes there once tarnel has
# ended and removes the file.
tarnel() {
  local __tarnel_file __tarnel_status __tarnel_dir
  __tarnel_file=$(mktemp "${TMPDIR:-/tmp}/tarnel-cd.XXXXXX") || {
    command tarnel "$@"
    return
  }
  TARNEL_CDFILE=$__tarnel_file command tarnel "$@"
  __tarnel_status=$?
  if [ -s "$__tarnel_file" ]; then
    # The "x" keeps a trailing newline of a directory name from being cut.
    __tarnel_dir=$(cat -- "$__tarnel_file"; printf x)
    __tarnel_dir=${__tarnel_dir%x}
    cd -- "$__tarnel_dir" || __tarnel_status=1
  fi
  rm -f -- "$__tarnel_file"
  return $__tarnel_status
}
