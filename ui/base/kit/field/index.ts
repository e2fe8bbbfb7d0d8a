import { cva, type VariantProps } from 'class-variance-authority'

export { default as Field } from './Field.vue'

// A caption, the control under it and an optional grey hint line.
export const fieldVariants = cva('', {
  variants: {
    layout: { stack: 'flex flex-col gap-1.5', grid: 'grid gap-2' },
  },
  defaultVariants: { layout: 'stack' },
})

export type FieldVariants = VariantProps<typeof fieldVariants>
