#pragma once

#include <optional>
#include <QString>
#include <QStringView>

// A search of the form
//     SELECT items FROM curriculums [WHERE cond] ORDER BY key [ASC|DESC] LIMIT n
// built only of deterministic functions, which can be answered in two steps with
// the same rows: first the ids and keys of the best n rows (reading only what the
// key and the condition need, and in parallel over id ranges), then the selected
// columns of those n rows alone. The semantic search has this form; without it,
// every row's texts would be copied for the sort only to be thrown away.
struct TopKPlan
{
    QString items;     // the select list as written
    QString key;       // the ordering expression, aliases resolved
    QString condition; // the WHERE condition as written, or empty
    bool descending = false;
    int limit = 0;

    // rowid and key of the best rows with rowid between ?1 and ?2.
    QString rankSql() const;
    // The selected columns of the row with rowid ?1.
    QString fetchSql() const;
};

// The plan for a query (already in SQLite's dialect), or none when it has another form.
std::optional<TopKPlan> planTopK(QStringView sql);
