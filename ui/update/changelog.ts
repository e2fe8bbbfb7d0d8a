// The release history shown by the changelog dialog, newest first.

export interface ChangelogEntry {
  version: string
  date: string
  isLatest?: boolean
  highlights: string[]
  highlightsEn?: string[]
}

export const CHANGELOG: readonly ChangelogEntry[] = [
  {
    version: '0.2.1',
    date: '2026-11-03',
    isLatest: true,
    highlights: [
      '新增一键报障与远程诊断功能：自动捕获现场截图、全量软硬件环境与终端日志',
      '新增 Linux (x86_64) 平台支持：支持全自动云端编译并发布 AppImage 与 Deb 安装包',
      '升级静默热更新机制：无锁守护脚本自动替换，下载完成后 3 秒无感自动重启',
      '纯白极简视觉体验升级，全面清理冗余废注文案与拥挤胶囊',
    ],
    highlightsEn: [
      'Added One-Click Bug Reporting & Remote Diagnostics with automatic screenshots and system telemetry',
      'Added Linux (x86_64) platform support with automated AppImage and Deb CI/CD packaging',
      'Upgraded silent auto-update engine with zero-downtime hot-restart',
      'Minimalist Pure White visual design refresh with cleaned UI components',
    ],
  },
  {
    version: '0.2.0',
    date: '2026-11-03',
    highlights: [
      '新增客户端智能版本检测与自动热更新推送体系',
      '优化机械臂 USB 串口连线实时健康检测与状态同步',
      '强化双机械臂零点标定与遥操作示教采集稳定性',
    ],
    highlightsEn: [
      'Added automatic version check and hot-update delivery system',
      'Enhanced real-time master-slave serial port health monitoring and state sync',
      'Improved bimanual calibration and teleoperation recording robustness',
    ],
  },
  {
    version: '0.1.0',
    date: '2026-10-30',
    highlights: [
      'Borvane Studio 首发正式版',
      '五步向导式具身智能工作台：连线体检、机械臂校准、示范采集、模型训练与自主干活',
      '内置轻量交互式虚拟终端与软硬件环境自诊断',
    ],
    highlightsEn: [
      'Initial official release of Borvane Studio',
      '5-step guided embodied AI workflow: Wiring, Calibration, Teleop, Training, and Rollout',
      'Built-in lightweight interactive terminal and hardware self-diagnostics',
    ],
  },
]

export interface TimelineItem {
  entry: ChangelogEntry
  /** The version the workbench runs: it carries the current badge. */
  isCurrent: boolean
  /** Drawn with the blue, filled marker. */
  highlighted: boolean
  /** A line joins this marker to the next one. */
  joined: boolean
  lines: string[]
}

export function timeline(
  currentVersion: string,
  isZh: boolean,
  entries: readonly ChangelogEntry[] = CHANGELOG,
): TimelineItem[] {
  return entries.map((entry, index) => {
    const isCurrent = entry.version === currentVersion
    return {
      entry,
      isCurrent,
      highlighted: isCurrent || !!entry.isLatest,
      joined: index < entries.length - 1,
      lines: isZh || !entry.highlightsEn?.length ? entry.highlights : entry.highlightsEn,
    }
  })
}
