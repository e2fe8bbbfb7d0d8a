// The network guide's commands and its system tab.

export type GuideCommandKey = 'nmcli' | 'linux_ip' | 'ping' | 'hostname_cmd'

const WIRED = '"Wired connection 1"'

export const GUIDE_COMMANDS: Record<GuideCommandKey, string> = {
  nmcli: `sudo nmcli con mod ${WIRED} ipv4.addresses 192.168.10.2/24 ipv4.method manual && sudo nmcli con up ${WIRED}`,
  linux_ip: 'sudo ip addr add 192.168.10.1/24 dev eth0',
  ping: 'ping 192.168.10.2',
  hostname_cmd: 'hostname -I',
}

export type ConnectionTab = 'ethernet' | 'wifi'

/** The system whose instructions open first: the given one, macOS when none is given. */
export function initialSystemTab(os: string | null | undefined): string {
  return os || 'macos'
}

/** Which instructions a system tab shows: anything but macOS and Windows gets Linux's. */
export function instructionsFor(tab: string): 'macos' | 'windows' | 'linux' {
  return tab === 'macos' || tab === 'windows' ? tab : 'linux'
}
