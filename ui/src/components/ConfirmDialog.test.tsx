import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';

function setup(props: Partial<Parameters<typeof ConfirmDialog>[0]> = {}) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  render(
    <ConfirmDialog
      title="Delete things?"
      message="Permanently delete 2 items."
      paths={['/a/node_modules', '/b/target']}
      onConfirm={onConfirm}
      onCancel={onCancel}
      {...props}
    />,
  );
  return { onConfirm, onCancel, user: userEvent.setup() };
}

describe('ConfirmDialog', () => {
  it.each([
    [undefined, 'This permanently removes the items above and cannot be undone.'],
    [3 * 1024 * 1024, 'This permanently removes the items above (3.00 MB) and cannot be undone.'],
  ])('states what is lost (total size %s)', (totalSize, warning) => {
    setup({ totalSize });
    expect(screen.getByText(warning)).toBeTruthy();
    expect(screen.getAllByRole('listitem').map((li) => li.getAttribute('title'))).toEqual(['/a/node_modules', '/b/target']);
  });

  it('says so instead when the action can be undone', () => {
    setup({ totalSize: 1024, warning: 'This is reversible.', pathsLabel: 'Item to move' });
    expect(screen.getByText('This is reversible.')).toBeTruthy();
    expect(screen.queryByText(/permanently/)).toBeNull();
    expect(screen.getByRole('list', { name: 'Item to move' })).toBeTruthy();
  });

  it('confirms with the default label and takes focus to Cancel', async () => {
    const { onConfirm, onCancel, user } = setup();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
    await user.click(screen.getByRole('button', { name: 'Delete' }));
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(onCancel).not.toHaveBeenCalled();
  });

  it.each([
    ['a click on the dimmed background', async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByTestId('modal-backdrop'))],
    ['Escape', async (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
  ])('cancels on %s, but not on a click inside', async (_case, act) => {
    const { onConfirm, onCancel, user } = setup({ confirmLabel: 'Clean' });
    await user.click(screen.getByText('Permanently delete 2 items.'));
    expect(onCancel).not.toHaveBeenCalled();
    await act(user);
    expect(onCancel).toHaveBeenCalledOnce();
    expect(onConfirm).not.toHaveBeenCalled();
  });
});
