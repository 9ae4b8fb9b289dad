# Sourced by the scripts: install_missing PACKAGE... installs, with apt, the
# Debian packages among those named that are not installed yet; as_root
# COMMAND... runs a command as root, through sudo when needed.

# Without root and without sudo: one line that says so, and the script ends.
need_root() {
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "需要 root 权限来$1（当前用户不是 root，系统里也没有 sudo）：请以 root 身份运行，或先安装 sudo" >&2
    exit 1
  fi
}

as_root() {
  need_root "运行 $1"
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  # One query for all of them, so that a later start costs a fraction of a
  # second. It fails when one of them is unknown to dpkg, which only means missing.
  local installed missing=() p
  installed=$(dpkg-query -W -f='${Package} ${Status}\n' "$@" 2>/dev/null | sed -n 's/ install ok installed$//p' || true)
  for p in "$@"; do
    grep -qxF "$p" <<<"$installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  need_root "安装以下软件包：${missing[*]}"
  echo "正在安装所需的软件包：${missing[*]}" >&2
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
