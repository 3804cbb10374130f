export { Switch, type SwitchProps } from './Switch';
export { OptionGroup, stepChoice, type Option, type OptionGroupProps, type OptionValue } from './OptionGroup';
export { Dropdown, type DropdownOption, type DropdownProps } from './Dropdown';
