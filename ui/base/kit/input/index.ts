export { default as Input } from './Input.vue'

// What a field emits for its text: numbers for number fields (empty is 0).
export function fieldValue(text: string, type: string): string | number {
  if (type !== 'number') return text
  return text.trim() === '' ? 0 : Number(text)
}
