import { cva, type VariantProps } from 'class-variance-authority'

export { default as ChoiceChip } from './ChoiceChip.vue'
export { default as ChoiceCard } from './ChoiceCard.vue'

// A small toggle among a few values (durations, counts, datasets).
export const choiceChipVariants = cva('rounded-lg border px-3 py-1.5 text-xs transition-colors', {
  variants: {
    active: {
      true: 'border-blue-500 bg-blue-50 text-blue-700',
      false: 'border-slate-200 bg-white text-slate-600 hover:border-slate-300',
    },
    weight: { medium: 'font-medium', normal: '' },
  },
  defaultVariants: { active: false, weight: 'medium' },
})

// A larger choice with a title and a line under it (presets, ways to go on, checkpoints).
export const choiceCardVariants = cva(
  'flex border-2 text-left transition-colors disabled:cursor-not-allowed disabled:opacity-60',
  {
    variants: {
      tone: {
        plain: 'border-slate-200 bg-white hover:border-slate-300',
        chosen: 'border-blue-500 bg-blue-50',
        suggested: 'border-blue-500 bg-blue-50/60 shadow-sm hover:bg-blue-50',
        done: 'border-emerald-500 bg-emerald-50/60 shadow-sm hover:bg-emerald-50',
        marked: 'border-blue-500 bg-blue-50/60 ring-1 ring-blue-500',
      },
      size: {
        default: 'flex-col gap-0.5 rounded-xl px-4 py-3',
        lg: 'relative flex-col gap-2 rounded-2xl p-5',
        row: 'w-full items-center gap-3 rounded-xl border px-3 py-2',
      },
    },
    defaultVariants: { tone: 'plain', size: 'default' },
  },
)

export type ChoiceChipVariants = VariantProps<typeof choiceChipVariants>
export type ChoiceCardVariants = VariantProps<typeof choiceCardVariants>
