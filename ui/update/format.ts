const UNITS = ['B', 'KB', 'MB', 'GB'] as const

/** Byte counts for the download view: 1536 gives "1.5 KB"; nothing, 0 or less gives "0 B". */
export function formatBytes(bytes: number | null | undefined): string {
  if (bytes == null || !(bytes > 0)) return '0 B'
  let unit = 0
  while (unit < UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit++
  return `${(bytes / 1024 ** unit).toFixed(1)} ${UNITS[unit]}`
}
