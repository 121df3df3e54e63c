import { useId } from 'react';
import { WarningIcon } from '../../components/icons';
import { Modal } from '../../components/Modal';
import { formatSize } from '../../lib/format';
import { destinationText, stepSummary, totalText, type RecipePreview } from './model';

interface RecipePreviewDialogProps {
  name: string;
  preview: RecipePreview;
  trashName: string;
  onConfirm: () => void;
  onCancel: () => void;
}

/**
 * What a recipe would remove, measured by its dry run before anything moves: each step with
 * its items and where they go, the totals per destination, then the question. With nothing
 * to remove there is nothing to run, and only a way out is offered.
 */
export function RecipePreviewDialog({ name, preview, trashName, onConfirm, onCancel }: RecipePreviewDialogProps) {
  const titleId = useId();
  const messageId = useId();
  return (
    <Modal labelledBy={titleId} describedBy={messageId} onDismiss={onCancel} className="confirm recipe-preview">
      <div className="confirm__head">
        <span className="confirm__icon">
          <WarningIcon size={22} />
        </span>
        <h2 id={titleId} className="confirm__title">
          {`Run ${name}?`}
        </h2>
      </div>
      <p id={messageId} className="confirm__message">
        {preview.empty
          ? 'Nothing to remove: no step of this recipe found anything to clean.'
          : 'Nothing has been removed yet. Running the recipe removes what is listed below.'}
      </p>

      <div className="recipe-preview__steps">
        {preview.steps.map((step, index) => (
          <section key={index} className="recipe-preview__step" aria-label={step.description}>
            <h3 className="recipe-preview__heading">{step.description}</h3>
            <p className={`recipe-preview__summary${step.emptiesTrash ? ' recipe-preview__summary--for-good' : ''}`}>
              {stepSummary(step, trashName)}
            </p>
            {step.error && (
              <p className="recipe-preview__error" role="alert">
                {step.error}
              </p>
            )}
            {step.items.length > 0 && (
              <ul className="recipe-preview__items" aria-label={`Removed by: ${step.description}`}>
                {step.items.map((item, i) => (
                  <li key={`${i}:${item.path}`} className="recipe-preview__item" title={item.path}>
                    <span className="recipe-preview__path">{item.path}</span>
                    <span className="recipe-preview__size">{formatSize(item.size)}</span>
                    <span className={`recipe-preview__where recipe-preview__where--${item.destination}`}>
                      {destinationText(item.destination, trashName)}
                    </span>
                  </li>
                ))}
              </ul>
            )}
          </section>
        ))}
      </div>

      {!preview.empty && (
        <ul className="recipe-preview__totals" aria-label="Totals">
          {preview.totals.map((total) => (
            <li key={total.destination}>{totalText(total, trashName)}</li>
          ))}
        </ul>
      )}

      <div className="confirm__actions">
        {preview.empty ? (
          <button type="button" className="btn btn--ghost" onClick={onCancel} data-autofocus>
            Close
          </button>
        ) : (
          <>
            <button type="button" className="btn btn--ghost" onClick={onCancel} data-autofocus>
              Cancel
            </button>
            <button type="button" className="btn btn--danger" onClick={onConfirm}>
              Yes, Run
            </button>
          </>
        )}
      </div>
    </Modal>
  );
}
