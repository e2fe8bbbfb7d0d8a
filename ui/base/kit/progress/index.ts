export { default as Progress } from './Progress.vue'

// The bar reads its value as a percentage whatever `max` says.
export function indicatorShift(value: number | null | undefined): string {
  return `translateX(-${100 - (value ?? 0)}%)`
}
