// The settings dialog edits a private copy of the configuration. The robot
// model and the arm profile are not editable: they are set again on the copy
// at every opening and on the record of every save.
import type { Config } from '../base/types'

export const FIXED_MODEL = { robotModel: 'borvane2pro', armProfile: 'bv-leader-6dof' } as const

export function withFixedModel(config: Config): Config {
  return { ...config, ...FIXED_MODEL }
}
